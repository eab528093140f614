#include "model/MailLabel.hpp"

#include "util/Json.hpp"

#include <vector>

namespace qp {

namespace {

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        if (slash > start) {
            pieces.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return pieces;
}

} // namespace

std::string MailLabel::name() const {
    const auto pieces = components(path);
    return pieces.empty() ? path : pieces.back();
}

std::int64_t MailLabel::depth() const {
    const auto pieces = components(path);
    return pieces.empty() ? 0 : static_cast<std::int64_t>(pieces.size()) - 1;
}

Json MailLabel::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["path"] = path;
    return json;
}

MailLabel MailLabel::fromJson(const Json& json) {
    json::requireObject(json, "label");
    return MailLabel{json::requireString(json, "id"), json::requireString(json, "path")};
}

} // namespace qp
