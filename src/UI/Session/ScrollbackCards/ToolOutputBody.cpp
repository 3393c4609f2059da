/*
 * Turns a tool's output text into a body for display. Text set before completion is only stored;
 * completion sets up the colouring helper if view services are found, then shows the text. Without
 * the helper, the body is built when it is read.
 */
#include "UI/Session/ScrollbackCards/ToolOutputBody.hpp"

#include "App/ViewServices.hpp"
#include "RichText/CodeBlock.hpp"

namespace kestrune {

ToolOutputBody::ToolOutputBody(QObject* parent) : QObject(parent) {}

ToolOutputBody::~ToolOutputBody() = default;

void ToolOutputBody::componentComplete() {
    complete_ = true;
    if (ViewServices* services = ViewServices::of(this)) {
        workers_ = services->executors().workers;
        main_ = services->executors().main;
        colouring_ = std::make_unique<CodeColouring>(*workers_, *main_, [this] { emit bodyChanged(); });
    }
    show();
}

void ToolOutputBody::setOutput(const QString& output) {
    if (output == output_) {
        return;
    }
    output_ = output;
    emit outputChanged();
    show();
}

void ToolOutputBody::show() {
    if (!complete_) {
        return;
    }
    if (colouring_) {
        colouring_->show(output_.toStdString(), std::nullopt, true);
    }
    // Sent after the helper has the new text, so a binding that reads body now does not get the
    // previous output's.
    emit bodyChanged();
}

QVariant ToolOutputBody::body() const {
    if (colouring_) {
        return QVariant::fromValue(colouring_->shown());
    }
    // Nothing is cached on this path: each read converts and links the whole text again.
    return QVariant::fromValue(CodeBody{linkifiedCodeText(output_.toStdString())});
}

} // namespace kestrune
