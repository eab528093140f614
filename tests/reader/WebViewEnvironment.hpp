#pragma once

#include "support/TestCertificates.hpp"

namespace qp::test {

// The certificates of this test process. The web engine is told, for this
// process only, to accept the server certificate's key; nothing else is
// trusted beyond the system's store.
const TestCertificates& webViewCertificates();

} // namespace qp::test
