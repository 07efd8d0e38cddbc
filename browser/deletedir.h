#ifndef DELETEDIR_H
#define DELETEDIR_H

#include <QString>

// Removes a folder with all its content and counts what went: files, and subfolders removed
// with their content (the folder itself is not counted). Symbolic links are removed as links,
// never followed, so a removal cannot reach anything outside the folder.
class DeleteDir
{
public:
    explicit DeleteDir(const QString &path);

    // True when the folder and everything in it were removed.
    bool deleteDir();
    int getDeleted() const { return deleted; }

private:
    // One folder's own outcome; the walk goes on past entries that stay.
    bool deleteDir(const QString &folder);

    int deleted = 0;
    QString path;
};

#endif
