/*
 * Derives a label's display name and tree depth from its slash-separated path, and encodes the
 * label as {"id","path"}, both required on decoding.
 */
#include "model/MailLabel.hpp"

#include "util/AsciiText.hpp"
#include "util/Json.hpp"

#include <vector>

namespace qp {

namespace {

std::vector<std::string_view> components(const std::string& path) {
    return text::splitSkippingEmpty(path, '/');
}

} // namespace

std::string MailLabel::name() const {
    const auto pieces = components(path);
    // Example: "Work/Clients/" gives ["Work","Clients"], so the name is "Clients" and the depth 1.
    // "/" gives no pieces: the name is "/" and the depth 0.
    return pieces.empty() ? path : std::string(pieces.back());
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
