#include "preview/view/PreviewSurface.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace lumavue {

PreviewSurface::PreviewSurface(PreviewSurfaceClient &client)
    : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), m_client(client)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapInterval(1); // redraw at the display's pace
    setFormat(format);
    setFlag(Qt::WindowTransparentForInput);
}

PreviewSurface::~PreviewSurface()
{
    QObject::disconnect(m_contextDestroyConnection);
    if (context()) {
        makeCurrent();
        m_client.surfaceWillBeDestroyed();
        doneCurrent();
    }
}

void PreviewSurface::initializeGL()
{
    m_client.surfaceDidInitialize();
    // The context goes with the native window (hidden for good, or re-created): its objects go
    // with it.
    QObject::disconnect(m_contextDestroyConnection);
    if (QOpenGLContext *c = context())
        m_contextDestroyConnection = connect(c, &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            m_client.surfaceWillBeDestroyed();
            doneCurrent();
        });
}

void PreviewSurface::paintGL()
{
    m_client.paintSurface();
}

} // namespace lumavue
