// Internal form of a capsule class: the state tree with resolved targets and exit scopes, and the rows
// linked to the ports and signal ids of the class's instances.
#pragma once

#include "capsule/rtactorclass.h"

#include <string>
#include <vector>

namespace rtdetail {

struct CTarget
{
    RTTarget::Kind kind = RTTarget::Stay;
    bool choice = false; // node is a choice point, else a state
    int node = -1;
    int scope = -1; // the innermost state not left (the transition leaves every active state below it)
};

// A step of a transition: guard, action, target. Rows, initial transitions, pass-throughs and branches.
struct CSegment
{
    GuardFn guard;
    RTAction action = nullptr;
    CTarget target;
    int source = 0; // the state reported as current while the action runs
};

struct CState
{
    std::string name;
    int parent = -1;
    int depth = 0;
    std::vector<int> children;
    RTAction entry = nullptr;
    RTAction exit = nullptr;
    bool hasInitial = false;
    CSegment initial;
    std::vector<CSegment> completions;
};

struct CChoice
{
    std::string name;
    int parent = 0;
    std::vector<CSegment> branches;
};

struct CRow
{
    CSegment segment;
    std::string port;
    std::vector<std::string> signals; // "*": any
};

struct CConnectorEnd
{
    std::string role; // empty: the container's own port
    int roleIndex = 0;
    std::string port;
    int first = 0;
};

struct CConnector
{
    CConnectorEnd a;
    CConnectorEnd b;
    int count = 1;
};

struct CompiledClass
{
    std::vector<CState> states;
    std::vector<CConnector> connectors;
    std::vector<CChoice> choices;
    std::vector<std::vector<CRow>> rows; // per state, in the order they are tried

    int resolveState(const std::string& path) const;
    bool isAncestor(int ancestor, int node) const; // proper ancestor
    int commonAncestor(int a, int b) const;
};

struct LinkedRow
{
    int port = -1;
    bool anySignal = false;
    std::vector<int> signals;
    const CSegment* segment = nullptr;
    bool matches(int portId, int signal) const
    {
        if (port != portId)
            return false;
        if (anySignal)
            return true;
        for (int s : signals)
            if (s == signal)
                return true;
        return false;
    }
};

struct LinkedClass
{
    std::vector<std::vector<LinkedRow>> rows; // per state
};

const CompiledClass* compile(const ClassDecl& decl);
const LinkedClass* link(const ClassDecl& decl, const CompiledClass& compiled, const RTActor& instance);

} // namespace rtdetail
