#pragma once

#include <functional>
#include <string>
#include <vector>

// How the program's owner-drawn controls and unlabelled fields appear to assistive technologies
// (screen readers, switch access) on the desktop's accessibility bus.
namespace tavo::platform {

enum class AccessibleRole { PushButton, Link };

// What a top-level window is to assistive technologies: a dialog, or an alert that they read out as
// it opens (a message or error box).
enum class WindowRole { Dialog, Alert };

// Shows an owner-drawn control (its toolkit widget handle, wxWindow::GetHandle) as a control of that
// role named name, with the widget's own enabled, focusable and focused states, and one action that
// runs press later on the GUI thread while the widget is still alive and enabled. Call once, right
// after the widget is created.
void exposePressable(void* toolkitWidget, AccessibleRole role, const std::string& name, std::function<void()> press);

// The name assistive technologies read for a widget (a pressable control after a new label, or a
// field whose visible label stands beside it); a change is announced to them. A multi-line text field
// is named itself, not the scrolling frame around it.
void setAccessibleName(void* toolkitWidget, const std::string& name);

// What assistive technologies read after a widget's name: what tells apart controls of the same name.
void setAccessibleDescription(void* toolkitWidget, const std::string& description);

// Shows a top-level window (its toolkit handle, or that of a widget inside it) in that role, named
// name; description, when not empty, is read after the name as the window opens. An alert whose
// message a label in it shows is described by that label. Only what changed is told to the bus.
void exposeWindow(void* toolkitWidget, WindowRole role, const std::string& name, const std::string& description);

// Shows a container whose texts are one text in pieces (a label per word, so that a phrase can be bold
// or the words wrap) as one label of that text, whose name and text interface hold all of it. The
// pieces leave the bus; the container's controls that take the focus (its links) stay, as its children.
// Call once, right after the container is created.
void exposeAsOneText(void* toolkitContainer, const std::string& text);

// Shows the labels (toolkit widget handles) that show text one line each as one label: the first holds
// the whole text as its name and in its text interface, whose lines are the labels' lines; the others
// are neither shown nor read. Call once, right after the labels are created.
void exposeAsParagraph(const std::vector<void*>& toolkitLines, const std::string& text);

// Names a control that has no text of its own (a check box) by the text shown beside it, in those labels
// (toolkit widget handles), which then leave the bus: the control holds the words, as a control with its
// own label does, so that a reader reviewing the screen reads them once. Call once the labels exist.
void nameByTextBeside(void* toolkitControl, const std::vector<void*>& toolkitLabels, const std::string& name);

}  // namespace tavo::platform
