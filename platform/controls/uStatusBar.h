#pragma once
// A status bar whose panels are found by key, as the windows address them.
#include <QHash>
#include <QLabel>
#include <QStatusBar>

class uStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit uStatusBar(QWidget* parent = nullptr);

    // A panel at the end; stretch > 0 shares the free width. An existing key is kept.
    void AddPanel(const QString& key, const QString& text = QString(), int minimumWidth = 60,
                  int stretch = 0);
    // Empty for an unknown key; setting an unknown key does nothing.
    QString PanelText(const QString& key) const;
    void SetPanelText(const QString& key, const QString& text);
    // The panel's place in the bar's coordinates; empty for an unknown key.
    QRect PanelRect(const QString& key) const;
    QStringList Keys() const { return keys_; }

signals:
    // A press and release of the left button over one panel.
    void PanelClick(const QString& key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString KeyAt(const QPoint& position) const;

    QString pressedKey_;
    QHash<QString, QLabel*> panels_;
    QStringList keys_;
};
