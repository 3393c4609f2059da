#pragma once

#include "App/AppModel.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What every sheet answering one of the agent's prompts shares: it is keyed to the one item it was
// made for (the first it is given) and stays open while the app still shows that item. It answers at
// most once, and only while open: once its item is answered, withdrawn with its turn or replaced, an
// answer that still lands (a second key, a click on the closing sheet) is dropped.
class PromptSheetModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

  public:
    explicit PromptSheetModel(QObject* parent = nullptr) : QObject(parent) {}

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    bool isOpen() const { return state_ == State::open; }
    // The id of the item the sheet answers; empty until it is given one.
    const QString& key() const { return key_; }

  signals:
    void appChanged();
    void openChanged();
    // Once, when the sheet is done: its answer given, or its item no longer shown.
    void finished();

  protected:
    // The id of the item of this kind the app shows now; empty when none.
    virtual QString shownId(const AppModel& app) const = 0;
    // Connects the app's signal that announces a change of `shownId` to `follow`.
    virtual QMetaObject::Connection watch(AppModel& app) = 0;

    // Keys the sheet to `id` the first time it is given one; later items are another sheet's.
    // Answers whether `id` is the sheet's item.
    bool keyTo(const QString& id);
    // Gives the sheet's one answer through `answer(app, key)` while open, then finishes.
    template <typename Answer> void answerOnce(Answer&& answer) {
        if (state_ != State::open || !app_) {
            return;
        }
        // Done before the app hears the answer: the change it announces finds the sheet closed.
        state_ = State::done;
        answer(*app_, key_);
        emit openChanged();
        emit finished();
    }
    void follow();

  private:
    enum class State { waiting, open, done };

    void finish();

    QPointer<AppModel> app_;
    QMetaObject::Connection watching_;
    QString key_;
    State state_ = State::waiting;
};

} // namespace kestrune
