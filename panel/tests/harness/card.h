// Card: a card in a slot's place for the panel's end-to-end tests, a tmpfs mounted there. Pulled as an
// unmount that leaves open files be (umount -l); whatever is still mounted is unmounted at the end.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace panelharness {

class Card
{
public:
    explicit Card(QString path, std::string size = "1g");
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Puts a blank card in (over the one there, if any: a swap in one step); errno says why not.
    bool put();
    bool pull();
    // As a write-protected card: the file system mounted read-only.
    bool writeProtect();
    const QString& path() const { return _path; }

private:
    const char* nativePath();

    QString _path;
    std::string _size;
    QByteArray _bytes;
    int _mounted = 0;
};

} // namespace panelharness
