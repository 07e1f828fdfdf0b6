#pragma once
// The generated networks the network benchmarks measure (a program using this links netgen and
// platform_simnet).
#include "bench/benchsupport.h"
#include "platform/simnet/simnet.h"
#include "tools/netgen/netgen.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace benchsupport {

/// A network generated from a description into a temporary folder that lives as long as this object; the
/// program stops when the network cannot be generated.
class TGeneratedNetwork {
public:
    explicit TGeneratedNetwork(const QJsonObject& description) {
        QString error;
        if (!netgen::GenerateNetwork(description, Dir.path(), &error))
            Fail("cannot generate the network", error);
    }

    QString Path() const { return Dir.path(); }

    /// Opens a fresh copy of the network as the process's shared network: none of its machines read yet.
    simnet::TSimNetwork* OpenShared() const {
        QString error;
        simnet::TSimNetwork* net = simnet::TSimNetwork::OpenShared(Dir.path(), &error);
        if (!net)
            Fail("cannot open the network", error);
        return net;
    }

private:
    QTemporaryDir Dir;
};

/// Name of workstation i of the run network ("WS0000", "WS0001", ...).
inline QString WorkstationName(int i) {
    return QStringLiteral("WS%1").arg(i, 4, 10, QLatin1Char('0'));
}

/// The network the run benchmarks deploy to: ADMINPC (this computer, netadmin logged on) and `machines` XP
/// workstations of the domain CORP, each with one of twenty users logged on, all answering at once.
inline QJsonObject RunNetworkDescription(int machines) {
    QJsonArray list{QJsonObject{{"name", "ADMINPC"},
                                {"domain", "CORP"},
                                {"os", "xp"},
                                {"address", "10.9.0.1"},
                                {"pingMs", 0},
                                {"profiles", QJsonArray{"netadmin"}},
                                {"loggedOn", "netadmin"}}};
    QJsonArray users{QJsonObject{{"name", "netadmin"}, {"password", "Adm1n!"}, {"admin", true}}};
    for (int u = 0; u < 20; ++u)
        users.append(QJsonObject{{"name", QStringLiteral("user%1").arg(u)}, {"password", "pw"}});
    for (int i = 0; i < machines; ++i) {
        const QString user = QStringLiteral("user%1").arg(i % 20);
        list.append(QJsonObject{{"name", WorkstationName(i)},
                                {"domain", "CORP"},
                                {"os", "xp"},
                                {"address", QStringLiteral("10.9.%1.%2").arg(1 + i / 250).arg(1 + i % 250)},
                                {"pingMs", 0},
                                {"profiles", QJsonArray{user}},
                                {"loggedOn", user}});
    }
    return QJsonObject{
        {"seed", 11},
        {"localMachine", "ADMINPC"},
        {"logon", QJsonObject{{"domain", "CORP"}, {"user", "netadmin"}, {"password", "Adm1n!"}}},
        {"providers", QJsonArray{QJsonObject{{"name", "Microsoft Windows Network"}, {"domains", QJsonArray{"CORP"}}}}},
        {"domains", QJsonArray{QJsonObject{{"name", "CORP"}, {"kind", "domain"}, {"users", users}}}},
        {"machines", list}};
}

} // namespace benchsupport
