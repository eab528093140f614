#pragma once

#include "html/LinkRecord.hpp"

#include <functional>

class QMessageBox;
class QWidget;

namespace qp {

// Opens (without blocking) the "This link may be deceptive" alert for link:
// its message is the warning text, "Cancel" (the default and Escape button)
// does nothing, "Open Anyway" calls openAnyway. The alert deletes itself when
// closed by any means.
QMessageBox* showDeceptiveLinkAlert(QWidget* parent, const LinkRecord& link, bool stripTracking,
                                    std::function<void()> openAnyway);

} // namespace qp
