#pragma once

#include <functional>

namespace tavo::platform {

// Calls action whenever the toolkit's menu item is chosen: also while a modal dialog runs, when the
// toolkit sends no command, and for the checked radio item chosen again, whose state does not change.
// Choosing a radio item unchecks another without choosing it. gtkMenuItem is the item's native widget
// (wxMenuItem::GetMenuItem); action lives as long as the widget.
void onMenuItemChosen(void* gtkMenuItem, std::function<void()> action);

}  // namespace tavo::platform
