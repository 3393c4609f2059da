#include "App/DialogFolderPicker.hpp"

#include "App/FolderDialogChoice.hpp"
#include "Support/Log.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

namespace kestrune {

namespace {

constexpr auto dialogSource = R"(
import QtQuick
import QtQuick.Dialogs
FolderDialog {
    acceptLabel: "Allow Access"
}
)";

} // namespace

DialogFolderPicker::DialogFolderPicker(QQmlEngine& engine, QWindow* window)
    : engine_(&engine), window_(window) {}

// One dialog per pick; it goes once it has answered.
void DialogFolderPicker::pickFolder(const QString& message, Done done) {
    if (!engine_) {
        done(std::nullopt);
        return;
    }
    QQmlComponent component(engine_);
    component.setData(dialogSource, QUrl(QStringLiteral("qrc:/kestrune/FolderPicker.qml")));
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("title"), message},
         {QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(window_.data())}});
    if (!dialog) {
        logError("The folder dialog cannot be made: " + component.errorString().toStdString(), "app");
        done(std::nullopt);
        return;
    }
    // Kept by the window while it is up, so a window that goes takes it along.
    dialog->setParent(window_);
    auto* answer = new FolderDialogAnswer(dialog, std::move(done));
    QObject::connect(dialog, SIGNAL(accepted()), answer, SLOT(accepted()));
    QObject::connect(dialog, SIGNAL(rejected()), answer, SLOT(rejected()));
    // Opens at home, not in whatever folder the program was started from (set once the dialog is
    // made: an initial value is replaced by the working folder).
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(QDir::homePath()));
    QMetaObject::invokeMethod(dialog, "open");
}

FolderDialogAnswer::FolderDialogAnswer(QObject* dialog, FolderPicker::Done done)
    : QObject(dialog), dialog_(dialog), choice_(new FolderDialogChoice(this)), done_(std::move(done)) {
    choice_->setDialog(dialog);
}

void FolderDialogAnswer::accepted() {
    const QUrl folder = choice_->chosenFolder();
    finish(folder.isLocalFile() ? std::optional(folder.toLocalFile().toStdString()) : std::nullopt);
}

void FolderDialogAnswer::rejected() {
    finish(std::nullopt);
}

void FolderDialogAnswer::finish(std::optional<std::string> path) {
    if (!done_) {
        return;
    }
    FolderPicker::Done done = std::exchange(done_, nullptr);
    dialog_->deleteLater();
    done(std::move(path));
}

} // namespace kestrune
