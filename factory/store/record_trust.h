// What decides where records go, or what they say, is used only when nobody else can have
// put it there or changed it: a file or folder of this user's (or root's) that others may not
// write. The same rule the console's capture applies to its folder.
#ifndef KOVRA_FACTORY_RECORD_TRUST_H
#define KOVRA_FACTORY_RECORD_TRUST_H

#include <QString>

#include <sys/types.h>

namespace factory {

// Who besides the owner must not write it.
constexpr mode_t kOthersWrite = 0002;        // S_IWOTH
constexpr mode_t kGroupOrOthersWrite = 0022; // S_IWGRP | S_IWOTH: the owner's alone

// "" when `path` (followed, if a link) is this user's or root's and none of `writers` may
// write it; else why not, in a few words ("owned by uid 1000", "others may write it").
QString distrusted(const QString &path, mode_t writers);

// The same for a file that tells a program what to do (a station file): the file itself, the
// folder it is in, and, for a link, the folder of what it points at.
QString distrustedFile(const QString &path);

} // namespace factory

#endif
