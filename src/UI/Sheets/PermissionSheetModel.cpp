/*
 * Turns one permission request into the text of a sheet and sends a single answer back to the app.
 * `setRequest` keys the sheet through `keyTo`, then stores the request and its prepared text in
 * `shown_`, which the getters read; until then they give empty text or zero. `answer` narrows the
 * decision to what the request offers and passes it to the base's `answerOnce`. `shownId` and
 * `watch` tell the base which item the app shows and when that changes, so it can close the sheet
 * by itself.
 */
#include "PermissionSheetModel.hpp"

#include "App/ShownQtText.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"

namespace kestrune {

void PermissionSheetModel::setRequestItem(const QVariant& request) {
    // A variant that holds no request, as before QML has one to give, is ignored and leaves the
    // sheet waiting.
    if (request.canConvert<PermissionRequestValue>()) {
        setRequest(request.value<PermissionRequestValue>());
    }
}

void PermissionSheetModel::setRequest(const PermissionRequestValue& request) {
    // `keyTo` runs first because it also opens the sheet, so `openChanged` goes out before the
    // request is stored. The second test keeps the first request: the same id given again changes
    // nothing.
    if (keyTo(request.id()) && !request_.present()) {
        request_ = request;
        shown_ = request.shown() ? request.shown()
                                 : std::make_shared<const ShownPermissionRequest>(
                                       ShownPermissionRequest::of(*request.request()));
        detailChunks_.setChunked(shown_->detail);
        // A request without a command sets empty chunks, so the command box has nothing to show.
        commandChunks_.setChunked(shown_->command.value_or(ChunkedText{}));
        emit requestChanged();
    }
}

// The gate names a call by its tool, so its summary is usually the name itself: that reads as a
// question about the tool, not as the name twice.
bool PermissionSheetModel::showsToolName() const {
    // This must make the same comparison as `summary`. For a tool `read_file`, the summary "
    // read_file " trims to the name, the question already names the tool and this is false; with
    // "Read notes.txt" it is true. A shell call is true either way, as its stock question leaves
    // the name out.
    const QString given = request_.summary().trimmed();
    return isShellCommand() || (!given.isEmpty() && given != request_.toolName());
}

QString PermissionSheetModel::summary() const {
    const QString given = request_.summary().trimmed();
    // The raw texts are compared, and `shownLine` is applied only to what is returned. A summary
    // of the tool's own wins even for a shell command.
    if (!given.isEmpty() && given != request_.toolName()) {
        return shownLine(given);
    }
    if (isShellCommand()) {
        return QStringLiteral("Allow this command to run?");
    }
    return QStringLiteral("Allow %1 to run?").arg(toolName());
}

QString PermissionSheetModel::toolName() const {
    return shownLine(request_.toolName());
}

QString PermissionSheetModel::writtenPlace() const {
    return shown_ ? shown_->writtenPlace : QString();
}

QString PermissionSheetModel::detail() const {
    return shown_ ? shown_->detail.text : QString();
}

bool PermissionSheetModel::hasDetail() const {
    return shown_ && !shown_->detail.text.isEmpty();
}

int PermissionSheetModel::detailLineCount() const {
    return shown_ ? shown_->detailLineCount : 0;
}

bool PermissionSheetModel::showsCommand() const {
    return shown_ && shown_->command;
}

QString PermissionSheetModel::command() const {
    return showsCommand() ? shown_->command->text : QString();
}

int PermissionSheetModel::commandLineCount() const {
    return shown_ ? shown_->commandLineCount : 0;
}

QVariantList PermissionSheetModel::namedCharacters() const {
    QVariantList list;
    if (!shown_) {
        return list;
    }
    for (const NamedCharacter& character : shown_->characters.first) {
        list.append(QVariantMap{{QStringLiteral("glyph"), qtText(character.glyph)},
                                {QStringLiteral("codePoint"), qtText(character.codePoint)},
                                {QStringLiteral("name"), qtText(character.name)}});
    }
    return list;
}

int PermissionSheetModel::moreNamedCharacters() const {
    return shown_ ? static_cast<int>(shown_->characters.more) : 0;
}

bool PermissionSheetModel::isShellCommand() const {
    // Without a request there is no name to compare, and the answer is false.
    return request_.request() && request_.request()->toolName == RunTerminalTool::name;
}

QString PermissionSheetModel::alwaysAllowLabel() const {
    // The folder is tested before the shell command, in the same order as in `alwaysAllowHelp`, so
    // that label and help describe the same grant.
    if (offersFolder())
        return QStringLiteral("Always allow this folder");
    return isShellCommand() ? QStringLiteral("Always allow this command (this project)")
                            : QStringLiteral("Always allow this tool (this project)");
}

QString PermissionSheetModel::alwaysAllowHelp() const {
    if (offersFolder()) {
        return QStringLiteral("Read in ") + shownLine(request_.offeredFolder()) +
               QStringLiteral(" without asking in this project — survives app restart.");
    }
    if (isShellCommand()) {
        return QStringLiteral("Remember this exact shell command for this workspace — survives app restart.");
    }
    return QStringLiteral("Remember ") + toolName() +
           QStringLiteral(
               " for this workspace — survives app restart and applies to this session + project.");
}

void PermissionSheetModel::answer(Enums::PermissionDecision decision) {
    // An "always" the request does not offer would be honoured as once only: it is answered so.
    const bool offered = offersLastingAnswers() ||
                         (offersFolder() && decision == Enums::PermissionDecision::AlwaysAllowCommand);
    // For a request that offers just the folder, `AlwaysAllowCommand` passes unchanged and another
    // lasting decision becomes `AllowOnce`. `Reject` is never altered.
    if (!offered && decision != Enums::PermissionDecision::Reject)
        decision = Enums::PermissionDecision::AllowOnce;
    answerOnce([decision](AppModel& app, const QString& id) { app.answerPermission(id, decision); });
}

QString PermissionSheetModel::shownId(const AppModel& app) const {
    return app.pendingPermission().id();
}

QMetaObject::Connection PermissionSheetModel::watch(AppModel& app) {
    // The base keeps the returned connection to cut it when the app is replaced.
    return connect(&app, &AppModel::pendingPermissionChanged, this, &PermissionSheetModel::follow);
}

} // namespace kestrune
