#pragma once

#include <QOpenGLWindow>

namespace lumavue {

// What the preview surface asks of the view that owns it; called with the surface's context
// current, on the GUI thread.
class PreviewSurfaceClient {
public:
    virtual ~PreviewSurfaceClient() = default;
    virtual void surfaceDidInitialize() = 0;
    virtual void surfaceWillBeDestroyed() = 0;
    virtual void paintSurface() = 0;
};

// The native window the live picture is drawn into, a child of the preview widget's own native
// window. The picture goes to the screen with this window's own buffer swap: under software GL
// a GL widget's result would be composited into the whole top-level window again on every
// refresh. The surface takes no input; pointer and keys reach the preview widget underneath it.
class PreviewSurface final : public QOpenGLWindow {
public:
    explicit PreviewSurface(PreviewSurfaceClient &client);
    ~PreviewSurface() override;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    PreviewSurfaceClient &m_client;
    QMetaObject::Connection m_contextDestroyConnection;
};

} // namespace lumavue
