// The roles the focus check knows not to take text, in the order it tries
// them; shared by the focus tests and the schedule generator's expectations.
#pragma once

#include <string>
#include <vector>

namespace focus_test {

inline const std::vector<std::string> noneditable_roles = {
    "AXButton",  "AXCheckBox", "AXRadioButton", "AXLink",  "AXMenuBarItem", "AXTabGroup",
    "AXImage",   "AXList",     "AXOutline",     "AXTable", "AXWebArea",
};

}  // namespace focus_test
