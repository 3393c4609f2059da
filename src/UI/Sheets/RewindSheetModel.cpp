/*
 * Lets the user pick an earlier prompt and a mode, then asks the app to rewind to it. `load`
 * requests the points and `pointsLoaded` selects a row once they arrive; `restore` sends the
 * choice and `rewindFinished` takes the outcome. `isLoading_` and `isWorking_` mark which reply is
 * awaited, and a reply that comes without its flag is dropped. The selection is held as a prompt
 * index, not as a row, and nearly every change is announced by the one signal `stateChanged`.
 */
#include "UI/Sheets/RewindSheetModel.hpp"

#include "App/AppModel.hpp"
#include "Engine/Session/SessionActor.hpp"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace kestrune {

namespace {

RewindMode modeOf(const QString& raw) {
    // An unknown raw value falls back to `all`, so the rest of the model can rely on a valid mode.
    return fromRawValue<RewindMode>(raw.toStdString()).value_or(RewindMode::all);
}

QString text(std::string_view value) {
    // A `string_view` need not end in a null character, so its length is passed along.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

RewindSheetModel::RewindSheetModel(QObject* parent) : QObject(parent) {}

void RewindSheetModel::setApp(AppModel* app) {
    if (app_ == app) {
        return;
    }
    if (app_) {
        app_->disconnect(this);
    }
    app_ = app;
    if (app_) {
        connect(app_, &AppModel::rewindPointsLoaded, this, &RewindSheetModel::pointsLoaded);
        connect(app_, &AppModel::rewindFinished, this, &RewindSheetModel::rewindFinished);
    }
    emit appChanged();
    // The points belong to the app, so what is derived from them changes with it. No load starts
    // here.
    emit stateChanged();
}

RewindPointListModel* RewindSheetModel::points() const {
    return app_ ? app_->rewindPoints() : nullptr;
}

bool RewindSheetModel::isEmpty() const {
    // While a load runs the list counts as not empty, so "no points" is not reported before the
    // answer is in.
    return !isLoading_ && (!points() || points()->points().empty());
}

int RewindSheetModel::selectedRow() const {
    if (isLoading_ || !points()) {
        return -1;
    }
    const std::vector<RewindPoint>& rows = points()->points();
    // With prompts 0, 2 and 5 in the list and 2 selected, the row is 1. A selection that is not in
    // the list gives -1.
    const auto found = std::ranges::find(rows, selectedIndex_, &RewindPoint::promptIndex);
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

void RewindSheetModel::setMode(const QString& mode) {
    // The value is normalised before the comparison, so an unknown string while `all` is set
    // changes nothing and emits nothing.
    const QString raw = text(rawValue(modeOf(mode)));
    if (mode_ != raw) {
        mode_ = raw;
        emit stateChanged();
    }
}

void RewindSheetModel::setResubmit(bool value) {
    if (resubmit_ != value) {
        resubmit_ = value;
        emit stateChanged();
    }
}

bool RewindSheetModel::showsToggle() const {
    return modeOf(mode_) != RewindMode::filesOnly;
}

QString RewindSheetModel::confirmLabel() const {
    switch (modeOf(mode_)) {
    case RewindMode::all:
        return QStringLiteral("Rewind chat + files");
    case RewindMode::conversationOnly:
        return QStringLiteral("Rewind conversation");
    case RewindMode::filesOnly:
        return QStringLiteral("Restore files");
    }
    return {};
}

bool RewindSheetModel::canConfirm() const {
    return !isLoading_ && !isWorking_ && !isEmpty() && selectedIndex_ >= 0;
}

QString RewindSheetModel::missingSnapshotText() const {
    // A rewind of the conversation alone restores no files, so it needs no warning.
    if (isLoading_ || !points() || selectedIndex_ < 0 || modeOf(mode_) == RewindMode::conversationOnly) {
        return {};
    }
    QStringList missing;
    for (const RewindPoint& point : points()->points()) {
        // Points before the selected one don't count. With prompt 1 selected and snapshots missing
        // at 0, 1, 3 and 4, the text lists "#2, #4 and #5".
        if (point.promptIndex >= selectedIndex_ && point.snapshotMissing) {
            missing.append(numberText(static_cast<int>(point.promptIndex)));
        }
    }
    if (missing.isEmpty()) {
        return {};
    }
    // The last entry is taken off to go after "and"; a lone entry leaves the list empty and stands
    // by itself.
    const QString last = missing.takeLast();
    const QString listed =
        missing.isEmpty() ? last : missing.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("No file snapshot for ") + listed +
           QStringLiteral(": the files changed there stay as they are.");
}

QVariantList RewindSheetModel::modes() const {
    QVariantList list;
    for (RewindMode mode : allRewindModes) {
        list.append(QVariantMap{{QStringLiteral("mode"), text(rawValue(mode))},
                                {QStringLiteral("title"), text(title(mode))},
                                {QStringLiteral("subtitle"), text(subtitle(mode))}});
    }
    return list;
}

void RewindSheetModel::load() {
    if (!app_) {
        return;
    }
    isLoading_ = true;
    errorMessage_.clear();
    const std::shared_ptr<SessionActor>& bound = app_->boundSession();
    // Both the flag and the session id are set before the app is asked, because `pointsLoaded`
    // checks the reply against them. With no bound session the id is empty.
    sessionId_ = bound ? QString::fromStdString(bound->id()) : QString();
    emit stateChanged();
    app_->loadRewindPoints(sessionId_);
}

void RewindSheetModel::pointsLoaded(const QString& sessionId) {
    if (!isLoading_ || sessionId != sessionId_) {
        return;
    }
    const std::vector<RewindPoint>& rows = points()->points();
    const int preselect = app_->rewindPreselectIndex();
    if (std::ranges::find(rows, preselect, &RewindPoint::promptIndex) != rows.end()) {
        selectedIndex_ = preselect;
    } else {
        // When the app's preselected prompt is not in the list, the last row is taken: prompts 0,
        // 2, 5 and a preselect of 3 select 5. An empty list gives -1, which blocks `canConfirm`
        // and `restore`.
        selectedIndex_ = rows.empty() ? -1 : static_cast<int>(rows.back().promptIndex);
    }
    // Cleared before the signal, since `selectedRow` answers -1 while it is set.
    isLoading_ = false;
    emit stateChanged();
}

void RewindSheetModel::select(int promptIndex) {
    if (selectedIndex_ != promptIndex) {
        selectedIndex_ = promptIndex;
        emit stateChanged();
    }
}

void RewindSheetModel::moveSelection(int delta) {
    if (isEmpty() || isLoading_) {
        return;
    }
    const std::vector<RewindPoint>& rows = points()->points();
    const int last = static_cast<int>(rows.size()) - 1;
    const int row = selectedRow();
    // Steps stop at the ends: from row 2 of 3, a delta of 1 clamps 3 back to 2. With no row
    // selected, a positive delta enters at the first row and others at the last.
    const int next = row < 0 ? (delta > 0 ? 0 : last) : std::clamp(row + delta, 0, last);
    select(static_cast<int>(rows[static_cast<std::size_t>(next)].promptIndex));
}

void RewindSheetModel::restore() {
    if (!app_ || isWorking_ || selectedIndex_ < 0) {
        return;
    }
    // Set before the call so that a second press is ignored and `rewindFinished` accepts the
    // reply.
    isWorking_ = true;
    errorMessage_.clear();
    emit stateChanged();
    // A hidden toggle never asks for the composer.
    app_->rewindToPrompt(sessionId_, selectedIndex_, mode_, showsToggle() && resubmit_);
}

void RewindSheetModel::rewindFinished(const QString& error) {
    if (!isWorking_) {
        return;
    }
    isWorking_ = false;
    // A failure keeps its message and does not emit `finished`; as `isWorking_` is clear again,
    // `restore` can be retried.
    errorMessage_ = error;
    emit stateChanged();
    if (error.isEmpty()) {
        emit finished();
    }
}

QString RewindSheetModel::numberText(int promptIndex) const {
    // Prompt indexes count from 0 and the shown numbers from 1: index 0 reads "#1".
    return QStringLiteral("#") + QString::number(promptIndex + 1);
}

QString RewindSheetModel::previewText(const QString& preview, int promptIndex) const {
    return preview.isEmpty() ? QStringLiteral("Prompt ") + QString::number(promptIndex + 1) : preview;
}

QString RewindSheetModel::fileLabel(int fileCount) const {
    if (fileCount < 1) {
        return {};
    }
    return QString::number(fileCount) + (fileCount == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString RewindSheetModel::timeText(const QDateTime& createdAt) const {
    // Hours and minutes: some locales' short form carries the seconds too.
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The separator goes with the seconds, or it would be left dangling: "HH:mm:ss" becomes
    // "HH:mm" and "h:mm:ss AP" becomes "h:mm AP".
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(createdAt.toLocalTime().time(), format);
}

} // namespace kestrune
