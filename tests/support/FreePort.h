#pragma once

#include <QtGlobal>

namespace tmk::test {

// A loopback port nothing listens on at this moment, or 0. Another test may take it before the
// caller binds it, so servers started on it retry with a new one.
quint16 freeLoopbackPort();

} // namespace tmk::test
