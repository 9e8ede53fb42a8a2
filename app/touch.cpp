#include "app/touch.h"

#include <QApplication>

#ifdef KOVRA_KEYBOARD_PANEL
#include "app/keyboard/keyboard_panel.h"
#endif
#include <QProxyStyle>

namespace touch {

namespace {

class TouchStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        if (metric == PM_TabBarScrollButtonWidth)
            return kScrollButtonWidth;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // a touch screen has no keyboard: the first touch on a field opens the on-screen one
        if (hint == SH_RequestSoftwareInputPanel)
            return RSIP_OnMouseClick;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

bool enabled()
{
    const QByteArray forced = qgetenv("KOVRA_TOUCH");
    if (!forced.isEmpty())
        return forced != "0";
    return QGuiApplication::platformName() == QLatin1String("linuxfb");
}

void install()
{
    if (!enabled() || dynamic_cast<TouchStyle *>(QApplication::style()))
        return;
#ifdef KOVRA_KEYBOARD_PANEL
    keyboard::install();
#endif
    // the proxy takes the current style over, so nothing else changes
    QApplication::setStyle(new TouchStyle(QApplication::style()->objectName()));
}

} // namespace touch
