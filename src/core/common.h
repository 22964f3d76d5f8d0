#pragma once

// The four records that carry the merchant service's data through the program.
// Text fields hold the UTF-8 bytes of the server's JSON text; times are kept exactly as sent.

#include <string>
#include <vector>

struct UserInfo
{
    UserInfo() = default;
    UserInfo(const UserInfo&) = default;
    UserInfo& operator=(const UserInfo&) = default;
    ~UserInfo();

    int id = 0;
    std::string userType;
    std::string username;
    std::string realname;
    std::string qq;
    std::string email;
    std::string mobile;
    int outId = 0;
    int outPlatform = 0;
    std::string platform;
    std::string token;
    int serviceId = 0;
};

struct BroadInfo
{
    BroadInfo() = default;
    BroadInfo(const BroadInfo&) = default;
    BroadInfo& operator=(const BroadInfo&) = default;
    ~BroadInfo();

    int id = 0;
    int userId = 0;
    double amount = 0.0;
    double balance = 0.0;
    std::string createdTime;
};

struct TakePayInfo
{
    std::string artNo;
    std::string color;
    std::string size;
    double price = 0.0;
    int quantity = 0;
    double amount = 0.0;
};

struct BillInfo
{
    int id = 0;
    double amount = 0.0;
    int broadItemNum = 0;
    int broadQuantity = 0;
    std::string broadClerkName;
    std::string createdTime;
    std::vector<TakePayInfo> broadTakePays;
};
