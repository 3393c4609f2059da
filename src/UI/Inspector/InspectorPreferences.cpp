/*
 * Shows the app model's user preferences to QML and writes edits back. No copy is kept: each
 * getter reads the model afresh, and each edit takes the whole set, changes its part and assigns
 * the whole set again. The change signal is relayed from the model. Without a model, reads give
 * the defaults and edits are dropped. Only the note draft and the field's focus are state of this
 * object.
 */
#include "InspectorPreferences.hpp"

#include "App/QtText.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

using Bullet = UserPreferences::ContextBullet;

// Reverses the names that bullets() hands to QML. The kinds are listed by hand, so a new one must
// be added here or its name reads as unknown.
std::optional<Bullet::Kind> kindNamed(const QString& name) {
    for (Bullet::Kind kind :
         {Bullet::Kind::productStandard, Bullet::Kind::preferenceToggle, Bullet::Kind::userNote}) {
        if (name == qtText(rawValue(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<Bullet::ToggleKey> toggleNamed(const QString& name) {
    for (Bullet::ToggleKey key : {Bullet::ToggleKey::noWarnings, Bullet::ToggleKey::planApprovalInSession}) {
        if (name == qtText(rawValue(key))) {
            return key;
        }
    }
    return std::nullopt;
}

// The empty tip goes with the one kind that bullets() marks as not removable.
QString removeTip(Bullet::Kind kind) {
    switch (kind) {
    case Bullet::Kind::productStandard:
        return {};
    case Bullet::Kind::preferenceToggle:
        return QStringLiteral("Turn off this preference");
    case Bullet::Kind::userNote:
        return QStringLiteral("Remove note");
    }
    return {};
}

} // namespace

InspectorPreferences::InspectorPreferences(QObject* parent) : QObject(parent) {}

void InspectorPreferences::setApp(AppModel* app) {
    // Setting the same model again must not reach connect, or each preference change would be
    // signalled twice.
    if (app_ == app) {
        return;
    }
    // Without this the previous model's changes would still be relayed after the switch.
    if (app_) {
        disconnect(app_, nullptr, this, nullptr);
    }
    app_ = app;
    if (app_) {
        connect(app_, &AppModel::userPreferencesChanged, this, &InspectorPreferences::changed);
    }
    emit appChanged();
    // Every value now comes from another model, or from the defaults, so bindings must read them
    // again.
    emit changed();
}

// The result is a separate value; changing it has no effect until it is passed to assign.
UserPreferences InspectorPreferences::current() const {
    return app_ ? app_->userPreferences().toPreferences() : UserPreferences::defaults();
}

// Emits nothing itself: QML learns of the edit when the model signals that its preferences
// changed.
void InspectorPreferences::assign(const UserPreferences& preferences) {
    if (app_) {
        app_->setUserPreferences(UserPreferencesValue::from(preferences));
    }
}

bool InspectorPreferences::noWarnings() const {
    return current().noWarnings;
}

void InspectorPreferences::setNoWarnings(bool value) {
    UserPreferences preferences = current();
    preferences.noWarnings = value;
    assign(preferences);
}

bool InspectorPreferences::planApprovalInSession() const {
    return current().planApprovalInSession;
}

void InspectorPreferences::setPlanApprovalInSession(bool value) {
    UserPreferences preferences = current();
    preferences.planApprovalInSession = value;
    assign(preferences);
}

QStringList InspectorPreferences::notes() const {
    QStringList notes;
    for (const std::string& note : current().notes) {
        notes.append(qtText(note));
    }
    return notes;
}

// A single note does not get the offer; two or more do.
bool InspectorPreferences::offersDeleteAll() const {
    return current().notes.size() >= 2;
}

// The kind, text and toggle key of each entry are what removeContextBullet takes to find the
// bullet again. An entry without a toggle carries an empty key.
QVariantList InspectorPreferences::bullets() const {
    QVariantList bullets;
    for (const Bullet& bullet : current().contextBullets()) {
        bullets.append(QVariantMap{
            {QStringLiteral("kind"), qtText(rawValue(bullet.kind))},
            {QStringLiteral("text"), qtText(bullet.text)},
            {QStringLiteral("toggleKey"), bullet.toggleKey ? qtText(rawValue(*bullet.toggleKey)) : QString()},
            {QStringLiteral("removable"), bullet.kind != Bullet::Kind::productStandard},
            {QStringLiteral("removeTip"), removeTip(bullet.kind)},
        });
    }
    return bullets;
}

// Looks at the two toggles and the notes directly, without building the bullet list.
bool InspectorPreferences::hasRemovableBullets() const {
    const UserPreferences preferences = current();
    return preferences.noWarnings || preferences.planApprovalInSession || !preferences.notes.empty();
}

void InspectorPreferences::setDraft(const QString& value) {
    if (draft_ != value) {
        draft_ = value;
        emit draftChanged();
    }
}

void InspectorPreferences::setNoteFieldFocused(bool value) {
    if (noteFieldFocused_ != value) {
        noteFieldFocused_ = value;
        emit noteFieldFocusedChanged();
    }
}

// An accepted note is saved, the draft cleared and the field focused for the next one. A refused
// draft that is blank is cleared too, while a refused one with text stays in the field.
void InspectorPreferences::submitAgentNote() {
    UserPreferences preferences = current();
    const std::string draft = draft_.toStdString();
    if (preferences.addNote(draft)) {
        assign(preferences);
        setDraft({});
        setNoteFieldFocused(true);
    } else if (trimmed(draft).empty()) {
        setDraft({});
    }
}

// The note is identified by its text, not by its place in the list.
void InspectorPreferences::removeAgentNote(const QString& note) {
    UserPreferences preferences = current();
    preferences.removeNote(note.toStdString());
    assign(preferences);
}

void InspectorPreferences::deleteAllNotes() {
    UserPreferences preferences = current();
    preferences.clearNotes();
    assign(preferences);
}

void InspectorPreferences::removeContextBullet(const QString& kind, const QString& text,
                                               const QString& toggleKey) {
    UserPreferences preferences = current();
    // An unknown kind removes nothing, and the preferences are then assigned back unchanged. An
    // unknown toggle name still leaves a bullet to remove, only without a key.
    if (std::optional<Bullet::Kind> bulletKind = kindNamed(kind)) {
        preferences.remove(Bullet{*bulletKind, text.toStdString(), toggleNamed(toggleKey)});
    }
    assign(preferences);
}

void InspectorPreferences::clearRemovablePreferences() {
    UserPreferences preferences = current();
    preferences.clearAll();
    assign(preferences);
}

} // namespace kestrune
