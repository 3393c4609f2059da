#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QImage>

#include <optional>

namespace kestrune {

// What the program and its web render helper (a program of its own, so the browser engine and
// the widgets it needs never enter the program) say to each other: each message a 32-bit length,
// then a QDataStream of its kind and its fields.

// The program's requests, each naming the view it is for.
enum class WebRenderRequest : quint8 {
    // size (QSize), scripts (bool), library (bool: the diagram library injected at document creation)
    makeView,
    // html (QString), base address (QUrl)
    load,
    // call (quint32), script (QString), in the application's world (bool)
    run,
    // call (quint32), area (QRect), mark (QColor): the picture only from a frame showing the mark
    grab,
    stop,
    dropView,
};

// The helper's answers: for a view (the first three) or for a call (the last two).
enum class WebRenderEvent : quint8 {
    // ok (bool)
    loadFinished,
    // title (QString)
    titleChanged,
    framePresented,
    // the script's result (QVariant)
    scriptResult,
    // the picture (WebRenderPicture)
    picture,
};

inline constexpr QDataStream::Version webRenderStreamVersion = QDataStream::Qt_6_4;

// One framed message: `kind`, the view or call it is about, then `fields` in order.
template <class Kind, class... Fields>
QByteArray webRenderMessage(Kind kind, quint32 about, const Fields&... fields) {
    QByteArray message(4, '\0');
    QDataStream out(&message, QIODevice::WriteOnly | QIODevice::Append);
    out.setVersion(webRenderStreamVersion);
    out << quint8(kind) << about;
    if constexpr (sizeof...(Fields) > 0)
        (out << ... << fields);
    const quint32 length = quint32(message.size() - 4);
    for (int i = 0; i < 4; ++i)
        message[i] = char(length >> (8 * (3 - i)) & 0xff);
    return message;
}

// A picture field, as its pixels uncompressed: a diagram's few megabytes cross a pipe sooner than
// they would compress. One that does not read back is a null image.
struct WebRenderPicture {
    QImage image;
};
QDataStream& operator<<(QDataStream& out, const WebRenderPicture& picture);
QDataStream& operator>>(QDataStream& in, WebRenderPicture& picture);

// Splits the bytes as they arrive into whole messages.
class WebRenderMessageReader {
  public:
    // Larger than any picture a render makes: a length past it means the stream is not ours.
    static constexpr quint32 largestMessage = 256u << 20;

    void append(const QByteArray& bytes) { pending_.append(bytes); }
    // The next whole message's body (kind, subject and fields), or none yet. A length past
    // `largestMessage` makes the reader broken for good.
    std::optional<QByteArray> next();
    bool broken() const { return broken_; }

  private:
    QByteArray pending_;
    qsizetype read_ = 0;
    bool broken_ = false;
};

} // namespace kestrune
