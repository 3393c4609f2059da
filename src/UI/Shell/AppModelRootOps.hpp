/*
 * Declares the RootOps implementation that is backed by an AppModel, so code written against the
 * interface can drive the window without knowing the model's type. The model is only forward
 * declared here; the calls into it are in the source file.
 */
#pragma once

#include "UI/Shell/RootOps.hpp"

namespace kestrune {

class AppModel;

// The window root's reads and operations on the app model.
class AppModelRootOps : public RootOps {
  public:
    explicit AppModelRootOps(AppModel& model) : model_(model) {}

    QObject* notifier() override;
    bool isReady() const override;
    QString bootstrapError() const override;
    void clearBootstrapError() override;
    QString selectedSessionId() const override;
    bool isDemoMode() const override;
    QString statusMessage() const override;
    bool showContextInspector() const override;
    void setShowContextInspector(bool value) override;
    bool sheetFlag(SheetKind sheet) const override;
    void setSheetFlag(SheetKind sheet, bool value) override;
    QString pendingId(SheetKind sheet) const override;
    QVariant pendingValue(SheetKind sheet) const override;
    void decline(SheetKind sheet, const QString& id) override;
    void cycleAgentMode() override;
    void exitDemoMode() override;
    void enterDemoMode() override;
    void openFormattingShowcase() override;
    void newSession() override;

  private:
    // Borrowed, not owned: the model must outlive this object, and a reference cannot be pointed
    // at another model later.
    AppModel& model_;
};

} // namespace kestrune
