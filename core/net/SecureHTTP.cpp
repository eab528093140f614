#include "net/SecureHTTP.hpp"

#include "model/MailError.hpp"
#include "net/NetworkError.hpp"
#include "net/RequestSecrets.hpp"
#include "util/PercentEncoding.hpp"
#include "util/URL.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <array>
#include <cmath>
#include <curl/curl.h>
#include <memory>
#include <optional>

namespace qp {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The URL's scheme exactly as written, before the first ":".
std::string_view writtenScheme(std::string_view url) {
    const auto colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

// A redirect's Location, resolved against the URL that answered (RFC 9110
// section 10.2.2 allows relative references).
std::optional<std::string> resolveLocation(std::string_view base, std::string_view location) {
    const auto url = URL::parse(base);
    if (!url) {
        return std::nullopt;
    }
    const auto target = url->resolve(location);
    if (!target) {
        return std::nullopt;
    }
    return target->absoluteString();
}

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Where curl writes an answer's body; refuses bytes beyond the cap, which
// curl's own size limit cannot see in a chunked or compressed answer.
// Asked by curl about once a second and on every chunk: a nonzero answer
// aborts the transfer.
int abortWhenStopped(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

struct BodySink {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    const size_t bytes = size * count;
    if (bytes > sink->limit - sink->body->size()) {
        sink->tooLarge = true;
        return 0; // curl stops with a write error
    }
    sink->body->append(data, bytes);
    return bytes;
}

MailError answerTooLarge(std::size_t limit) {
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    const std::string size = limit >= megabyte && limit % megabyte == 0
                                 ? std::to_string(limit / megabyte) + " MB"
                                 : std::to_string(limit) + " bytes";
    return MailError::protocolError("The server's answer is too large (over " + size + ")");
}

// The port a URL connects to, its scheme's default when it names none.
std::uint16_t effectivePort(const URL& url) {
    if (const auto port = url.port()) {
        return *port;
    }
    return url.scheme() == "http" ? 80 : 443;
}

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

template <typename T> void setOption(CURL* curl, CURLoption option, T value) {
    if (curl_easy_setopt(curl, option, value) != CURLE_OK) {
        throw NetworkError("The HTTP client could not be configured.");
    }
}

} // namespace

SecureHTTP::SecureHTTP(std::string caFile, std::chrono::milliseconds wholeRequestLimit,
                       std::size_t maxBodyBytes)
    : caFile_(std::move(caFile)), wholeRequestLimit_(wholeRequestLimit),
      maxBodyBytes_(maxBodyBytes) {
    initCurlOnce();
}

SecureHTTP::~SecureHTTP() {
    for (void* handle : idleHandles_) {
        curl_easy_cleanup(static_cast<CURL*>(handle));
    }
}

SecureHTTP& SecureHTTP::shared() {
    static SecureHTTP session;
    return session;
}

void* SecureHTTP::acquireHandle() const {
    {
        std::lock_guard guard(poolLock_);
        if (!idleHandles_.empty()) {
            void* handle = idleHandles_.back();
            idleHandles_.pop_back();
            return handle;
        }
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        throw NetworkError("The HTTP client could not be started.");
    }
    return handle;
}

void SecureHTTP::releaseHandle(void* handle) const {
    std::lock_guard guard(poolLock_);
    idleHandles_.push_back(handle);
}

HTTPResponse SecureHTTP::perform(void* handle, const HTTPRequest& request, Deadline deadline,
                                 std::string& body) const {
    CURL* curl = static_cast<CURL*>(handle);
    // Reset clears every option but keeps the connection and TLS session caches.
    curl_easy_reset(curl);
    body.clear();

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next == nullptr) {
            throw NetworkError("The HTTP client could not be configured.");
        }
        headers.release();
        headers.reset(next);
    };
    for (const auto& [name, value] : request.headers) {
        // A line break would let a value smuggle in further headers.
        if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value)) {
            throw MailError::protocolError("Refusing a malformed HTTP header");
        }
        // curl sends "Name;" as a header with an empty value.
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before bodies.
    addHeader("Expect:");

    // Each hop of a redirect chain gets only what is left of the whole
    // request's time, so a chain of slow redirects cannot multiply it.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
        throw NetworkTimeout("The request timed out.");
    }
    const double timeout = request.timeoutSeconds.value_or(Limits::requestTimeout);
    const long idleSeconds = std::max(1L, static_cast<long>(std::ceil(timeout)));
    std::array<char, CURL_ERROR_SIZE> error{};

    setOption(curl, CURLOPT_URL, request.url.c_str());
    // The path goes out as the URL we judged: curl would otherwise squash
    // dot segments and send the request somewhere else on the host.
    setOption(curl, CURLOPT_PATH_AS_IS, 1L);
    setOption(curl, CURLOPT_PROTOCOLS_STR, "https");
    setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    setOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    setOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
        setOption(curl, CURLOPT_CAINFO, caFile_.c_str());
        setOption(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    setOption(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    setOption(curl, CURLOPT_NOSIGNAL, 1L);
    setOption(curl, CURLOPT_USERAGENT, std::string(userAgent).c_str());
    setOption(curl, CURLOPT_ACCEPT_ENCODING, "");
    // 0 would mean curl's own default of five minutes.
    setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, static_cast<long>(timeout * 1000)));
    setOption(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(curl, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    setOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    setOption(curl, CURLOPT_HTTPHEADER, headers.get());
    BodySink sink{&body, maxBodyBytes_};
    setOption(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    setOption(curl, CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    // Refuses an answer whose announced length is over the cap before its body.
    setOption(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
    setOption(curl, CURLOPT_ERRORBUFFER, error.data());

    if (request.method == "GET") {
        setOption(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        setOption(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST") {
            setOption(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.method == "POST" || !request.body.empty()) {
            setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                      static_cast<curl_off_t>(request.body.size()));
            setOption(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    if (request.stop.stop_possible()) {
        if (request.stop.stop_requested()) {
            throw MailError::cancelled();
        }
        setOption(curl, CURLOPT_NOPROGRESS, 0L);
        setOption(curl, CURLOPT_XFERINFOFUNCTION, &abortWhenStopped);
        setOption(curl, CURLOPT_XFERINFODATA,
                  const_cast<void*>(static_cast<const void*>(&request.stop)));
    }

    const CURLcode code = curl_easy_perform(curl);
    ++requests_;
    long connects = 0;
    if (curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
        connections_ += static_cast<std::uint64_t>(connects);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && request.stop.stop_requested()) {
        throw MailError::cancelled();
    }
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        throw answerTooLarge(maxBodyBytes_);
    }
    if (code != CURLE_OK) {
        const std::string text =
            error[0] != '\0' ? std::string(error.data()) : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            throw NetworkTimeout(text);
        }
        throw NetworkError(text);
    }

    HTTPResponse response;
    response.url = request.url;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    for (curl_header* header = curl_easy_nextheader(curl, CURLH_HEADER, -1, nullptr);
         header != nullptr; header = curl_easy_nextheader(curl, CURLH_HEADER, -1, header)) {
        response.headers.emplace_back(header->name, header->value);
    }
    return response;
}

SecureHTTP::Result SecureHTTP::data(const HTTPRequest& request) const {
    const auto url = URL::parse(request.url);
    if (writtenScheme(request.url) != "https" || !url) {
        throw MailError::protocolError("Refusing non-HTTPS request");
    }

    void* handle = acquireHandle();
    struct Return {
        const SecureHTTP& http;
        void* handle;
        ~Return() { http.releaseHandle(handle); }
    } giveBack{*this, handle};

    const Deadline deadline = std::chrono::steady_clock::now() + wholeRequestLimit_;
    HTTPRequest current = request;
    // curl is handed the URL as we read it, so that the host it connects to
    // is the host the redirect rule compares.
    current.url = url->absoluteString();
    Result result;
    for (int redirects = 0;; ++redirects) {
        result.response = perform(handle, current, deadline, result.body);
        const long status = result.response.status;
        if (status < 100) {
            throw MailError::protocolError("No HTTP response");
        }
        if (!isRedirectStatus(status)) {
            return result;
        }
        const auto location = result.response.header("Location");
        if (!location) {
            return result;
        }
        const auto target = resolveLocation(current.url, *location);
        // A refused redirect is the answer itself, as the caller sees any 3xx.
        if (!target || !redirectAllowed(url->absoluteString(), *target)) {
            return result;
        }
        if (redirects >= Limits::maxRedirects) {
            throw NetworkError("Too many HTTP redirects.");
        }
        // RFC 9110 section 15.4: 303 turns any method but HEAD into GET, and
        // 301/302 turn POST into GET, as every browser does; 307/308 repeat
        // the request as it was.
        const bool toGet = (status == 303 && current.method != "HEAD") ||
                           ((status == 301 || status == 302) && current.method == "POST");
        if (toGet) {
            current.method = "GET";
            current.body.clear();
            std::erase_if(current.headers, [](const auto& header) {
                return text::equalsIgnoringAsciiCase(header.first, "Content-Type") ||
                       text::equalsIgnoringAsciiCase(header.first, "Content-Length");
            });
        }
        current.url = *target;
    }
}

std::string SecureHTTP::checked(const HTTPRequest& request) const {
    Result result = data(request);
    const long status = result.response.status;
    if (status >= 200 && status <= 299) {
        return std::move(result.body);
    }
    if (status == 401) {
        throw MailError::notSignedIn();
    }
    if (isRateLimited(status, result.body)) {
        throw MailError::rateLimited();
    }
    // The server may echo what it was sent ("Bearer …"): no secret of the
    // request goes into the error.
    std::string message =
        RequestSecrets(request).redactPrefix(result.body, Limits::errorMessageBytes);
    // The cut may fall inside a character: the text before it still reads.
    message.resize(utf8::withoutCutCharacter(message).size());
    if (!utf8::isValid(message)) {
        message.clear();
    }
    throw MailError::http(status, std::move(message));
}

std::string SecureHTTP::formBody(const std::map<std::string, std::string>& form) {
    std::string body;
    for (const auto& [key, value] : form) {
        if (!body.empty()) {
            body += '&';
        }
        body += percent::encode(key, percent::isUnreserved);
        body += '=';
        body += percent::encode(value, percent::isUnreserved);
    }
    return body;
}

bool SecureHTTP::isRateLimited(long status, std::string_view body) {
    if (status == 429) {
        return true;
    }
    if (status != 403) {
        return false;
    }
    const std::string_view head =
        utf8::withoutCutCharacter(body.substr(0, Limits::rateLimitScanBytes));
    if (!utf8::isValid(head)) {
        return false;
    }
    for (std::string_view marker :
         {"rateLimitExceeded", "userRateLimitExceeded", "quotaExceeded", "RESOURCE_EXHAUSTED"}) {
        if (head.find(marker) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool SecureHTTP::redirectAllowed(std::string_view firstURL, std::string_view proposedURL) {
    if (writtenScheme(proposedURL) != "https") {
        return false;
    }
    const auto first = URL::parse(firstURL);
    const auto proposed = URL::parse(proposedURL);
    if (!first || !proposed) {
        return false;
    }
    // The same origin: whatever listens on another port of the host is
    // another server, and must not receive the request's credentials.
    if (first->scheme() != proposed->scheme() ||
        effectivePort(*first) != effectivePort(*proposed)) {
        return false;
    }
    const auto firstHost = first->host();
    const auto proposedHost = proposed->host();
    if (!firstHost || !proposedHost) {
        return !firstHost && !proposedHost;
    }
    return text::asciiLowercased(*firstHost) == text::asciiLowercased(*proposedHost);
}

} // namespace qp
