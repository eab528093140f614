// The one failure handler of the model's and the reader's operations.
#include "app/model/AppModel.hpp"
#include "model/MailError.hpp"

namespace qp {

void AppModel::handleError(std::exception_ptr error, std::optional<UUID> accountID) {
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const MailError& mailError) {
        if (mailError.kind() == MailError::Kind::notSignedIn && accountID) {
            // An account removed meanwhile stays out of needsReauth.
            if (isListed(*accountID)) {
                insertNeedsReauth(*accountID);
            }
            return;
        }
        if (mailError.kind() == MailError::Kind::cancelled) {
            return;
        }
        setErrorMessage(mailError.errorDescription());
    } catch (const std::exception& other) {
        setErrorMessage(std::string(other.what()));
    } catch (...) {
        setErrorMessage(std::string("An unknown error occurred."));
    }
}

} // namespace qp
