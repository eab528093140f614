#include "app/reader/SceneGraphBackend.hpp"

#include "util/UnicodeText.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <optional>
#include <string>

namespace qp::SceneGraphBackend {

namespace {

// The renderer's name from a context of our own: the application's shared
// context must not be made current. None when OpenGL cannot be used at all.
std::optional<std::string> rendererName() {
    QOpenGLContext context;
    if (!context.create()) {
        return std::nullopt;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return std::nullopt;
    }
    const auto* name = context.functions()->glGetString(GL_RENDERER);
    std::string renderer = name ? reinterpret_cast<const char*>(name) : "";
    context.doneCurrent();
    return renderer;
}

bool userChose() {
    for (const char* variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool drawsInSoftware(std::string_view renderer) {
    // Mesa's CPU drivers, and the software renderers of other stacks. A GPU's
    // name may mention LLVM (its shader compiler), so whole driver names count.
    const std::string name = text::asciiLowercased(renderer);
    for (const std::string_view software : {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                            "swiftshader", "microsoft basic render"}) {
        if (name.find(software) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void choose() {
    static bool chosen = false;
    if (chosen) {
        return;
    }
    chosen = true;
    if (userChose()) {
        return;
    }
    const std::optional<std::string> renderer = rendererName();
    if (!renderer || drawsInSoftware(*renderer)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

} // namespace qp::SceneGraphBackend
