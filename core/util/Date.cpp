#include "util/Date.hpp"

namespace qp {

Date Date::now() {
    using namespace std::chrono;
    const auto since1970 = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnix(since1970);
}

} // namespace qp
