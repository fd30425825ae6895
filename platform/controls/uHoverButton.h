#pragma once
// The flat button of the program's windows: a caption of one or more lines on a back colour
// (or a renderer's), lit while the pointer is over it and sunk while pressed or while its
// state is on.
#include <QAbstractButton>
#include <QPointer>

class GraphicsRenderer;

class uHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit uHoverButton(QWidget* parent = nullptr);

    // CR LF, LF or CR break the caption into lines.
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    qint32 BackColour() const { return back_; }
    void SetBackColour(qint32 colour);
    void SetHighlightTextColour(qint32 colour);
    // One line, cut with an ellipsis where it is wider than the button, instead of wrapped
    // lines that the button's height clips.
    void SetSingleLine(bool on);
    // A renderer overrides the back colour and follows its changes; null detaches.
    void SetRenderer(GraphicsRenderer* renderer);
    // Drawn sunk, as a group's button flashes while its group fires.
    bool Value() const { return value_; }
    void SetValue(bool value);
    // A raised 3-D edge; without it the button is drawn flat until the pointer is over it.
    bool Raised() const { return raised_; }
    void SetRaised(bool raised);

    QSize sizeHint() const override;

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qint32 EffectiveBack() const;

    qint32 back_ = 0xFFC0C0;
    qint32 highlightText_ = 0;
    bool singleLine_ = false;
    QPointer<GraphicsRenderer> renderer_;
    bool value_ = false;
    bool raised_ = false;
    bool hover_ = false;
};
