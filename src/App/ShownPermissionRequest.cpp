#include "App/ShownPermissionRequest.hpp"

#include "App/ShownQtText.hpp"
#include "Tools/Shell/ShellCommandTools.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace kestrune {

namespace {

const QString commandKey = QStringLiteral("command");

// Named under the command: past these, a count says how many more there are.
constexpr std::size_t namedCharactersShown = 8;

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

// The call's arguments, when they are a JSON object.
std::optional<QJsonObject> argumentsOf(const QString& detail) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(detail.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// The path the call names, as the model wrote it: the string under "file_path", else under "path".
std::optional<std::string> namedPathIn(const QJsonObject& arguments) {
    for (const char* key : {"file_path", "path"}) {
        if (const QJsonValue value = arguments.value(QLatin1String(key)); value.isString()) {
            return value.toString().toStdString();
        }
    }
    return std::nullopt;
}

// The gate's note is "<the call's path> → <where the write lands>", " (outside the workspace)" after
// it when it is: the arrow and the words are ours, the paths are drawn as the shell reads them.
QString shownPlace(const std::string& note, const std::optional<std::string>& named) {
    static const std::string arrow = " \u2192 ";
    static const std::string outside = " (outside the workspace)";
    if (!named || !note.starts_with(*named + arrow)) {
        return qtText(shownOnOneLine(note));
    }
    std::string place = note.substr(named->size() + arrow.size());
    const bool isOutside = place.ends_with(outside);
    if (isOutside) {
        place.resize(place.size() - outside.size());
    }
    return qtText(shownOnOneLine(*named) + arrow + shownOnOneLine(place) + (isOutside ? outside : ""));
}

// The note with the sheet's own arrow left out, so it is not named among the call's characters.
std::string placeWithoutArrow(const std::string& note, const std::optional<std::string>& named) {
    static const std::string arrow = " \u2192 ";
    if (!named || !note.starts_with(*named + arrow)) {
        return note;
    }
    return *named + "\n" + note.substr(named->size() + arrow.size());
}

} // namespace

ShownPermissionRequest ShownPermissionRequest::of(const PermissionRequest& request) {
    const QString given = qtText(request.detail);
    std::optional<QJsonObject> arguments = argumentsOf(given);
    const std::optional<std::string> named = arguments ? namedPathIn(*arguments) : std::nullopt;
    std::optional<QString> command;
    if (arguments && runsShellCommand(request.toolName)) {
        const QJsonValue value = arguments->value(commandKey);
        if (value.isString()) {
            command = value.toString();
            // The command has a box of its own.
            arguments->remove(commandKey);
        }
    }
    QString detail = given;
    if (arguments) {
        QStringList lines;
        for (auto it = arguments->begin(); it != arguments->end(); ++it) {
            lines.append(it.key() + QStringLiteral(": ") + readable(it.value()));
        }
        detail = lines.join(QLatin1Char('\n'));
    }
    const std::string detailText = detail.toStdString();
    const std::string commandText = command ? command->toStdString() : std::string();

    ShownPermissionRequest shown;
    const ShownText shownDetail = shownForDecision(detailText);
    shown.detail = ChunkedText::of(qtText(shownDetail.text));
    shown.detailLineCount = static_cast<int>(shownDetail.lineCount);
    if (command) {
        const ShownText shownCommand = shownForDecision(commandText);
        shown.command = ChunkedText::of(qtText(shownCommand.text));
        shown.commandLineCount = static_cast<int>(shownCommand.lineCount);
    }
    shown.writtenPlace = shownPlace(request.writtenPlace, named);
    const std::string all = request.summary + "\n" + request.toolName + "\n" +
                            placeWithoutArrow(request.writtenPlace, named) + "\n" + detailText + "\n" +
                            commandText;
    shown.characters = charactersOutsideAscii(all, namedCharactersShown);
    return shown;
}

} // namespace kestrune
