// A stand-in joint tracker: it serves 14 fixed joint positions to one client, one frame at
// once and one more for every byte the client sends.
#include "tcp_ip_server.h"

int main() {
  // Joint k holds k + 0.101, k + 0.202, k + 0.303, so every value names its joint and axis.
  float head[3] = {0.101F, 0.202F, 0.303F};
  float torso[3] = {1.101F, 1.202F, 1.303F};
  float left_shoulder[3] = {2.101F, 2.202F, 2.303F};
  float right_shoulder[3] = {3.101F, 3.202F, 3.303F};
  float left_elbow[3] = {4.101F, 4.202F, 4.303F};
  float right_elbow[3] = {5.101F, 5.202F, 5.303F};
  float left_hand[3] = {6.101F, 6.202F, 6.303F};
  float right_hand[3] = {7.101F, 7.202F, 7.303F};
  float left_hip[3] = {8.101F, 8.202F, 8.303F};
  float right_hip[3] = {9.101F, 9.202F, 9.303F};
  float left_knee[3] = {10.101F, 10.202F, 10.303F};
  float right_knee[3] = {11.101F, 11.202F, 11.303F};
  float left_foot[3] = {12.101F, 12.202F, 12.303F};
  float right_foot[3] = {13.101F, 13.202F, 13.303F};

  TCP_IP_SERVER server;

  bool loop = true;
  while (loop) {
    for (int i = 0; i < 3; i++) server.send_data(head[i]);
    for (int i = 0; i < 3; i++) server.send_data(torso[i]);
    for (int i = 0; i < 3; i++) server.send_data(left_shoulder[i]);
    for (int i = 0; i < 3; i++) server.send_data(right_shoulder[i]);
    for (int i = 0; i < 3; i++) server.send_data(left_elbow[i]);
    for (int i = 0; i < 3; i++) server.send_data(right_elbow[i]);
    for (int i = 0; i < 3; i++) server.send_data(left_hand[i]);
    for (int i = 0; i < 3; i++) server.send_data(right_hand[i]);
    for (int i = 0; i < 3; i++) server.send_data(left_hip[i]);
    for (int i = 0; i < 3; i++) server.send_data(right_hip[i]);
    for (int i = 0; i < 3; i++) server.send_data(left_knee[i]);
    for (int i = 0; i < 3; i++) server.send_data(right_knee[i]);
    for (int i = 0; i < 3; i++) server.send_data(left_foot[i]);
    for (int i = 0; i < 3; i++) server.send_data(right_foot[i]);

    // A run normally ends inside this call: when the client leaves, the endpoint prints its
    // recv() line and calls exit(1), so the loop's end and the return below are never reached.
    if (!server.receive_request()) loop = false;
  }
  return 0;
}
