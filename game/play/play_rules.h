// The rules half of the play step: the world moves, brains cure, the ends
// of a level and of a game.
#ifndef PLAY_RULES_H
#define PLAY_RULES_H

// Runs the rest of a play step once its controls are handled.
void play_rules();

#endif
