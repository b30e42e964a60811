/*
 * Defines the class name string that VRBObject's name checks compare.
 */
#include "base/object.h"

VRB_IMPLEMENT_CLASS(VRBObject);
