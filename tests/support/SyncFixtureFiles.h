#pragma once

#include <QString>

namespace tmk::test {

// Writes the demo's sync folder files in the folder store's own form, so they stay in step with
// it: <root>/other-computer (two connections made on another computer) and <root>/hostile (one
// connections file with a new good record beside an option-like host, a record dated 2999 and an
// unknown kind). tests/support/sync_fixture_driver writes the checked-in copies.
void writeSyncFixtures(const QString& root);

} // namespace tmk::test
