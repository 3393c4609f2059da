/*
 * Builds the WebSocket address for a speech-to-text connection from a base setting, an audio rate
 * and recognition options. The base goes through normalizedBase and then endpointString, is parsed
 * strictly, and only then gets its query. Bad input leaves as a thrown ZoriSttError, so a caller
 * of make must be ready to catch. Nothing is kept between calls, but languageCode reads the
 * default locale.
 */
#include "ZoriSttURL.hpp"

#include "SttWire.hpp"
#include "ZoriSttError.hpp"

#include <QLocale>
#include <QUrlQuery>

namespace kestrune::ZoriSttURL {

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString trimmedSlashes(QString text) {
    while (text.startsWith(QLatin1Char('/'))) {
        text.remove(0, 1);
    }
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

} // namespace

QString normalizedBase(const QString& apiBase) {
    const QString base = apiBase.trimmed();
    // The search runs on a lower-cased copy, so the label is found only if it is itself lower
    // case.
    if (base.isEmpty() || base.toLower().contains(fromView(sttwire::chatProxyLabel))) {
        return fromView(sttwire::publicOrigin);
    }
    return base;
}

QString languageCode(const QString& setting) {
    const QString code = setting.trimmed().toLower();
    if (!code.isEmpty() && code != QLatin1String("auto")) {
        return code.left(8);
    }
    // The C locale names no language, so it counts as empty and falls through to "en".
    const QLocale locale;
    QString language =
        locale.language() == QLocale::C ? QString() : QLocale::languageToCode(locale.language());
    if (language.isEmpty()) {
        language = QStringLiteral("en");
    }
    return language.left(2);
}

QString endpointString(const QString& base) {
    QString text = trimmedSlashes(base.trimmed());
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("ws://"))) {
        throw ZoriSttError::connectFailed(
            QStringLiteral("Voice requires a TLS endpoint (https:// / wss://)."));
    }
    // The scheme is matched on the lower-cased copy but cut from the original, which keeps the
    // case of the path.
    if (lower.startsWith(QLatin1String("https://"))) {
        text.remove(0, 8);
    } else if (lower.startsWith(QLatin1String("wss://"))) {
        text.remove(0, 6);
    }
    const bool versioned = text.endsWith(QLatin1String("/v1"));
    return QStringLiteral("wss://") + text + QLatin1Char('/') +
           (versioned ? QStringLiteral("stt") : QStringLiteral("v1/stt"));
}

QUrl make(const QString& base, int sampleRate, const QString& languageSetting, bool interimResults,
          int endpointing) {
    QUrl url(endpointString(normalizedBase(base)), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        throw ZoriSttError(ZoriSttError::Kind::invalidURL);
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sample_rate"), QString::number(sampleRate));
    query.addQueryItem(QStringLiteral("encoding"), QStringLiteral("pcm"));
    query.addQueryItem(QStringLiteral("interim_results"),
                       interimResults ? QStringLiteral("true") : QStringLiteral("false"));
    query.addQueryItem(QStringLiteral("language"), languageCode(languageSetting));
    query.addQueryItem(fromView(sttwire::endpointingName), QString::number(endpointing));
    url.setQuery(query);
    // The first check ran before the query was added, so the whole address is tested again.
    if (!url.isValid()) {
        throw ZoriSttError(ZoriSttError::Kind::invalidURL);
    }
    return url;
}

} // namespace kestrune::ZoriSttURL
