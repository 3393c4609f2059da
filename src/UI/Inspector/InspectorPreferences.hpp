#pragma once

#include "App/AppModel.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The inspector's Preferences section: the two toggles, the notes for the agent with the field
// that adds one, and the lines the agent is told. It keeps no copy of the preferences: each change
// assigns a new value to the app model's `userPreferences`, which saves it; an equal value saves
// nothing.
class InspectorPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool noWarnings READ noWarnings WRITE setNoWarnings NOTIFY changed)
    Q_PROPERTY(
        bool planApprovalInSession READ planApprovalInSession WRITE setPlanApprovalInSession NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)
    // Two notes or more offer "Delete all notes".
    Q_PROPERTY(bool offersDeleteAll READ offersDeleteAll NOTIFY changed)
    // Each {kind, text, toggleKey, removable, removeTip}: kind "productStandard", "preferenceToggle" or
    // "userNote"; toggleKey "noWarnings", "planApprovalInSession" or "".
    Q_PROPERTY(QVariantList bullets READ bullets NOTIFY changed)
    // A toggle is on or a note exists: "Clear all" is offered.
    Q_PROPERTY(bool hasRemovableBullets READ hasRemovableBullets NOTIFY changed)
    // The note being typed and whether its field should hold the keyboard focus.
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(
        bool noteFieldFocused READ noteFieldFocused WRITE setNoteFieldFocused NOTIFY noteFieldFocusedChanged)

  public:
    explicit InspectorPreferences(QObject* parent = nullptr);

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);

    bool noWarnings() const;
    void setNoWarnings(bool value);
    bool planApprovalInSession() const;
    void setPlanApprovalInSession(bool value);
    QStringList notes() const;
    bool offersDeleteAll() const;
    QVariantList bullets() const;
    bool hasRemovableBullets() const;
    QString draft() const { return draft_; }
    void setDraft(const QString& value);
    bool noteFieldFocused() const { return noteFieldFocused_; }
    void setNoteFieldFocused(bool value);

    // Return in the note field: the trimmed draft becomes a note unless it is empty or already one.
    // Stored, the field empties and keeps the focus; blank, it empties; a duplicate stays typed.
    Q_INVOKABLE void submitAgentNote();
    Q_INVOKABLE void removeAgentNote(const QString& note);
    // Every note goes; the toggles stay.
    Q_INVOKABLE void deleteAllNotes();
    // One line of the context: a note removed, a toggle turned off; the product standard stays.
    Q_INVOKABLE void removeContextBullet(const QString& kind, const QString& text, const QString& toggleKey);
    // Both toggles off and no notes, in one assignment.
    Q_INVOKABLE void clearRemovablePreferences();

  signals:
    void appChanged();
    void changed();
    void draftChanged();
    void noteFieldFocusedChanged();

  private:
    UserPreferences current() const;
    void assign(const UserPreferences& preferences);

    QPointer<AppModel> app_;
    QString draft_;
    bool noteFieldFocused_ = false;
};

} // namespace kestrune
