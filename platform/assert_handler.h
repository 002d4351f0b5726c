// wxWidgets asserts print a line on the standard error stream instead of opening a dialog (a dialog
// would stop an unattended run for good).
#pragma once

namespace platform {

void install_printing_assert_handler();

}  // namespace platform
