// Any bytes as a buffered HTTP request: no crash, a complete request carries exactly its
// Content-Length, and a malformed one carries no method, path or body.
#include "mcp/HttpRequest.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<tmk::HttpRequest> request = tmk::HttpRequest::parse(bytes);
    if (!request)
        return 0;
    if (request->malformed) {
        if (!request->method.isEmpty() || !request->path.isEmpty() || !request->body.isEmpty())
            std::abort();
    } else {
        const qsizetype headEnd = bytes.indexOf(QByteArrayView("\r\n\r\n"));
        const auto head = tmk::HttpRequest::parseHead(bytes.first(headEnd));
        if (request->body.size() != head.contentLength || request->method.isEmpty() || request->path.isEmpty())
            std::abort();
    }
    tmk::HttpRequest::isAllowedOrigin(request->headers.value(QStringLiteral("origin")));
    tmk::HttpRequest::isAllowedHost(request->headers.value(QStringLiteral("host")));
    return 0;
}
