#pragma once

#include <QString>

#include <stdexcept>

namespace kestrune {

// A speech-to-text failure; `text` is shown to the user unchanged.
class ZoriSttError : public std::runtime_error {
  public:
    enum class Kind { connectFailed, notAuthenticated, invalidURL, notReady, closed };

    ZoriSttError(Kind kind, const QString& connectMessage = {});
    Kind kind() const { return kind_; }
    QString text() const { return QString::fromUtf8(what()); }

    static ZoriSttError connectFailed(const QString& message) { return {Kind::connectFailed, message}; }

  private:
    Kind kind_;
};

} // namespace kestrune
