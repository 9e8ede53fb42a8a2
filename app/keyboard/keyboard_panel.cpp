#include "app/keyboard/keyboard_panel.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QWindow>

static void initResources()
{
    Q_INIT_RESOURCE(keyboard); // compiled into a static library: registered by hand
}

namespace keyboard {

namespace {

QQuickView *view = nullptr;

// with the application, before Qt's own windows and the QML engine go
void destroyView()
{
    delete view;
    view = nullptr;
}

} // namespace

void install()
{
    if (view || qgetenv("QT_IM_MODULE") != "qtvirtualkeyboard" ||
        !qEnvironmentVariableIsSet("QT_VIRTUALKEYBOARD_DESKTOP_DISABLE"))
        return;
    initResources();
    view = new QQuickView;
    // never the focus window: the field being typed into keeps the focus
    view->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setSource(QUrl(QStringLiteral("qrc:/keyboard/panel.qml")));
    qAddPostRoutine(destroyView);
    QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, view, [] {
        const bool visible = QGuiApplication::inputMethod()->isVisible();
        if (visible) {
            // across the bottom, or across the top when the field sits where the keys would be
            const QRect screen = view->screen()->geometry();
            QRect field = QGuiApplication::inputMethod()->cursorRectangle().toAlignedRect();
            if (QWindow *w = QGuiApplication::focusWindow())
                field.translate(w->position());
            const int bottom = screen.bottom() + 1 - view->height();
            view->setPosition(screen.left(), field.bottom() >= bottom ? screen.top() : bottom);
        }
        view->setVisible(visible);
    });
}

} // namespace keyboard
