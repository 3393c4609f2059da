#pragma once

#include <QString>
#include <QUrl>

namespace kestrune::ZoriSttURL {

// The API base trimmed, or the vendor's public origin when it is empty or names the chat proxy.
QString normalizedBase(const QString& apiBase);
// An explicit setting lower-cased and cut to 8 characters; "auto", empty or blank give the default
// locale's two-letter language ("en" when it has none).
QString languageCode(const QString& setting);
// "wss://<host and path>/v1/stt" ("stt" alone after a path ending in "/v1"). Throws ZoriSttError
// (connectFailed) for a plain http:// or ws:// base.
QString endpointString(const QString& base);
// The WebSocket address with the service's query items in their fixed order. Throws ZoriSttError.
QUrl make(const QString& base, int sampleRate, const QString& languageSetting, bool interimResults,
          int endpointing);

} // namespace kestrune::ZoriSttURL
