#pragma once

#include <string>

namespace tmk::test {

// A private HOME and XDG folders for one test process, so tests can run in parallel and never
// touch the real home; Qt on the offscreen platform with no display.
std::string makePrivateRoot();
void setPrivateFolders(const std::string& root);

} // namespace tmk::test
