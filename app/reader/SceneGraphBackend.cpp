#include "app/reader/SceneGraphBackend.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <optional>

namespace qp::SceneGraphBackend {

namespace {

// The renderer's name from a context of our own: the application's shared
// context must not be made current. None when OpenGL cannot be used at all.
std::optional<QByteArray> rendererName() {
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
    QByteArray renderer = name ? QByteArray(reinterpret_cast<const char*>(name)) : QByteArray();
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
    const QByteArray name =
        QByteArray(renderer.data(), static_cast<qsizetype>(renderer.size())).toLower();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                 "swiftshader", "microsoft basic render"}) {
        if (name.contains(software)) {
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
    const std::optional<QByteArray> renderer = rendererName();
    if (!renderer || drawsInSoftware(renderer->toStdString())) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

} // namespace qp::SceneGraphBackend
