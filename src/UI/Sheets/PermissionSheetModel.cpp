#include "PermissionSheetModel.hpp"

#include "App/ShownQtText.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"
#include "Tools/Shell/ShellCommandTools.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrune {

void PermissionSheetModel::setRequestItem(const QVariant& request) {
    if (request.canConvert<PermissionRequestValue>()) {
        setRequest(request.value<PermissionRequestValue>());
    }
}

void PermissionSheetModel::setRequest(const PermissionRequestValue& request) {
    if (keyTo(request.id()) && !request_.present()) {
        request_ = request;
        // Shown once: a write's text can be megabytes, and every property below reads it.
        const std::optional<QString> command = givenCommand();
        shownCommand_ = command ? std::optional(shownForDecision(command->toStdString())) : std::nullopt;
        shownDetail_ = shownForDecision(givenDetail().toStdString());
        emit requestChanged();
    }
}

namespace {

const QString commandKey = QStringLiteral("command");

// A JSON value as a person reads it: a string as its text, anything else as compact JSON.
QString readable(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return value.toVariant().toString();
}

} // namespace

// The gate names a call by its tool, so its summary is usually the name itself: that reads as a
// question about the tool, not as the name twice.
bool PermissionSheetModel::showsToolName() const {
    const QString given = request_.summary().trimmed();
    return isShellCommand() || (!given.isEmpty() && given != request_.toolName());
}

QString PermissionSheetModel::summary() const {
    const QString given = request_.summary().trimmed();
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

// The gate's note is "<the call's path> → <where the write lands>", " (outside the workspace)" after
// it when it is: the arrow and the words are ours, the paths are drawn as the shell reads them.
QString PermissionSheetModel::writtenPlace() const {
    static const std::string arrow = " \u2192 ";
    static const std::string outside = " (outside the workspace)";
    const std::string note = request_.writtenPlace().toStdString();
    const std::optional<std::string> named = namedPath(request_.detail().toStdString());
    if (!named || !note.starts_with(*named + arrow)) {
        return shownLine(request_.writtenPlace());
    }
    std::string place = note.substr(named->size() + arrow.size());
    const bool isOutside = place.ends_with(outside);
    if (isOutside) {
        place.resize(place.size() - outside.size());
    }
    return qtText(shownOnOneLine(*named) + arrow + shownOnOneLine(place) + (isOutside ? outside : ""));
}

QString PermissionSheetModel::detail() const {
    return qtText(shownDetail_.text);
}

int PermissionSheetModel::detailLineCount() const {
    return static_cast<int>(shownDetail_.lineCount);
}

bool PermissionSheetModel::showsCommand() const {
    return shownCommand_.has_value();
}

QString PermissionSheetModel::command() const {
    return shownCommand_ ? qtText(shownCommand_->text) : QString();
}

int PermissionSheetModel::commandLineCount() const {
    return shownCommand_ ? static_cast<int>(shownCommand_->lineCount) : 0;
}

namespace {

// Named under the command: past these, a count says how many more there are.
constexpr std::size_t namedCharactersShown = 8;

} // namespace

NamedCharacters PermissionSheetModel::givenCharacters() const {
    // The arrow between the call's path and where the write lands is the sheet's own.
    QString written = request_.writtenPlace();
    const std::optional<std::string> named = namedPath(request_.detail().toStdString());
    const QString arrow = named ? qtText(*named) + QStringLiteral(" \u2192 ") : QString();
    if (named && written.startsWith(arrow)) {
        written.replace(qtText(*named).size(), 3, QLatin1Char('\n'));
    }
    const QString shown = QStringList{request_.summary(), request_.toolName(), written, givenDetail(),
                                      givenCommand().value_or(QString())}
                              .join(QLatin1Char('\n'));
    return charactersOutsideAscii(shown.toStdString(), namedCharactersShown);
}

QVariantList PermissionSheetModel::namedCharacters() const {
    QVariantList list;
    for (const NamedCharacter& character : givenCharacters().first) {
        list.append(QVariantMap{{QStringLiteral("glyph"), qtText(character.glyph)},
                                {QStringLiteral("codePoint"), qtText(character.codePoint)},
                                {QStringLiteral("name"), qtText(character.name)}});
    }
    return list;
}

int PermissionSheetModel::moreNamedCharacters() const {
    return static_cast<int>(givenCharacters().more);
}

std::optional<QJsonObject> PermissionSheetModel::givenArguments() const {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request_.detail().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

std::optional<QString> PermissionSheetModel::givenCommand() const {
    const std::optional<QJsonObject> arguments = givenArguments();
    if (!arguments || !runsShellCommand(request_.toolName().toStdString())) {
        return std::nullopt;
    }
    const QJsonValue command = arguments->value(commandKey);
    return command.isString() ? std::optional(command.toString()) : std::nullopt;
}

QString PermissionSheetModel::givenDetail() const {
    std::optional<QJsonObject> arguments = givenArguments();
    if (!arguments) {
        return request_.detail();
    }
    // The command has a box of its own.
    if (givenCommand()) {
        arguments->remove(commandKey);
    }
    QStringList lines;
    for (auto it = arguments->begin(); it != arguments->end(); ++it) {
        lines.append(it.key() + QStringLiteral(": ") + readable(it.value()));
    }
    return lines.join(QLatin1Char('\n'));
}

bool PermissionSheetModel::isShellCommand() const {
    return request_.request() && request_.request()->toolName == RunTerminalTool::name;
}

QString PermissionSheetModel::alwaysAllowLabel() const {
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
    if (!offered && decision != Enums::PermissionDecision::Reject)
        decision = Enums::PermissionDecision::AllowOnce;
    answerOnce([decision](AppModel& app, const QString& id) { app.answerPermission(id, decision); });
}

QString PermissionSheetModel::shownId(const AppModel& app) const {
    return app.pendingPermission().id();
}

QMetaObject::Connection PermissionSheetModel::watch(AppModel& app) {
    return connect(&app, &AppModel::pendingPermissionChanged, this, &PermissionSheetModel::follow);
}

} // namespace kestrune
