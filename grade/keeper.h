// The client's keeper, on Linux: a copy of joint_grade started for one client, that starts it
// as the leader of a process group of its own and is the subreaper of its tree, so that every
// process of the tree whose parent ends is given to it, whatever group or session it moved
// to. Once the client has ended, or when it is told to stop (SIGTERM, SIGINT, SIGHUP, or its
// parent's end), it ends the client's group and every process it has been given, and only
// then exits: nothing of a case outlives it, nor holds the case's pipes.
#ifndef GRADE_KEEPER_H
#define GRADE_KEEPER_H

namespace grade::keeper {

// The keeper's argv[0], which tells joint_grade to run as one; the client's command follows.
constexpr const char* kName = "joint_grade (client keeper)";

// The descriptor it reports on, one line each: "started", or "failed ERRNO" when the client
// could not be started; then "ended WAIT_STATUS CPU_US START_US END_US": the client's CPU
// time, and its start and end in microseconds of the steady clock.
constexpr int kReportFd = 3;

// The keeper's whole run: its exit status.
int run(int argc, char** argv);

// Ends every child of this process, and every process given to it as they end, until none is
// left; false where the children cannot be listed (no /proc), and then some may be left.
bool end_children();

}  // namespace grade::keeper

#endif
