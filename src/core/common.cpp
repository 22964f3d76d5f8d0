/*
 * Out-of-line destructors for UserInfo and BroadInfo, each writing one debug line on release.
 */
#include "core/common.h"

#include <QDebug>

UserInfo::~UserInfo()
{
    qDebug() << "release UserInfo";
}

BroadInfo::~BroadInfo()
{
    qDebug() << "release BroadInfo";
}
