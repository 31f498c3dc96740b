#pragma once

#include <functional>
#include <string>

// How the program's owner-drawn controls and unlabelled fields appear to assistive technologies
// (screen readers, switch access) on the desktop's accessibility bus.
namespace tavo::platform {

enum class AccessibleRole { PushButton, Link };

// Shows an owner-drawn control (its toolkit widget handle, wxWindow::GetHandle) as a control of that
// role named name, with the widget's own enabled, focusable and focused states, and one action that
// runs press later on the GUI thread while the widget is still alive and enabled. Call once, right
// after the widget is created.
void exposePressable(void* toolkitWidget, AccessibleRole role, const std::string& name, std::function<void()> press);

// The name assistive technologies read for a widget (a pressable control after a new label, or a
// field whose visible label stands beside it); a change is announced to them.
void setAccessibleName(void* toolkitWidget, const std::string& name);

}  // namespace tavo::platform
