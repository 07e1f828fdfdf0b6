#pragma once
// The generated networks the network benchmarks measure (a program using this links netgen and
// platform_simnet).
#include "bench/benchsupport.h"
#include "platform/simnet/simnet.h"
#include "tools/netgen/netgen.h"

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

} // namespace benchsupport
