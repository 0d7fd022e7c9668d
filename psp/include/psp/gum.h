#pragma once
// The matrix stacks on top of the graphics library: one stack per matrix
// mode; drawing through here first uploads the tops that changed.

#include "psp/gu.h"

void sceGumMatrixMode(int mode);
void sceGumLoadIdentity();
void sceGumLoadMatrix(const ScePspFMatrix4* matrix);
void sceGumMultMatrix(const ScePspFMatrix4* matrix);
void sceGumPerspective(float fovy, float aspect, float nearZ, float farZ);
void sceGumPushMatrix();
void sceGumPopMatrix();
void sceGumDrawArray(int primitive, int vertexType, int count, const void* indices, const void* vertices);
