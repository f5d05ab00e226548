#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// Follows one local file for QML: whether it exists, whether it can be read
// and its size, with fileChanged() whenever one of them changes or the file
// is touched. The file is named as a URL or as a local path; each follows
// the other.
class FileWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(
        QString localFileName READ localFileName WRITE setLocalFileName NOTIFY localFileNameChanged)
    Q_PROPERTY(bool fileExists READ fileExists NOTIFY fileExistsChanged)
    Q_PROPERTY(bool hasAccess READ hasAccess NOTIFY hasAccessChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)
public:
    explicit FileWatcher(QObject* parent = nullptr);
    ~FileWatcher() override;

    static void registerTypes();

    // The size in bytes, 0 when the file cannot be opened; throws
    // std::runtime_error for 2 GiB or more, which an int cannot hold.
    static int checkSize(const QString& path);

    QUrl fileName() const;
    QString localFileName() const;
    bool fileExists() const;
    bool hasAccess() const;
    // 2147483647 for a file too large to report.
    int size() const;

    Q_INVOKABLE void update();

public Q_SLOTS:
    void setFileName(const QUrl& value);
    void setLocalFileName(const QString& value);

Q_SIGNALS:
    void fileChanged();
    void fileNameChanged(QUrl fileName);
    void localFileNameChanged(QString localFileName);
    void fileExistsChanged(bool fileExists);
    void hasAccessChanged(bool hasAccess);
    void sizeChanged(int size);

private:
    void updateFileInfo(bool* changed, bool readdPaths);
    void recreateWatcher();
    QStringList watchedPaths() const;

    struct Private;
    const std::unique_ptr<Private> d;
};
