#pragma once

#include "app/reader/IMessageBodyView.hpp"

#include <QWidget>
#include <memory>
#include <optional>

namespace qp::test {

// Stands in for the web view: remembers what it was asked to show.
class StubBody : public IMessageBodyView {
public:
    struct Shown {
        SanitizedHTML content;
        bool allowRemoteImages = false;
        double zoom = 1.0;
    };

    StubBody() : widget_(std::make_unique<QWidget>()) { widget_->setFocusPolicy(Qt::StrongFocus); }

    QWidget* widget() override { return widget_.get(); }
    QWidget* keyTarget() override { return widget_.get(); }
    void setContent(const SanitizedHTML& content, bool allowRemoteImages, double zoom,
                    LinkHandler onLink) override {
        last = Shown{content, allowRemoteImages, zoom};
        handler = std::move(onLink);
        ++calls;
    }

    // A click on the document's link n.
    void click(std::size_t n) { handler(last->content.links.at(n)); }

    std::optional<Shown> last;
    LinkHandler handler;
    int calls = 0;

private:
    // The reader deletes its body before its own children, so this is deleted
    // once, here.
    std::unique_ptr<QWidget> widget_;
};

} // namespace qp::test
