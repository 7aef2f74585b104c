// Vertex program of the shadow and projector shaders. c0-c3 view-projection (of the drawing
// view, or of the projector's view while a caster is drawn into its texture), c16-c19 the
// projector's projection with the texture bias, c20-c23 the projector's view matrix.
void main() {
  vec4 p = vec4(inPosition.xyz, 1.0);
  gl_Position = zekMul4(p, 0);
  zekColour0 = vec4(1.0);
  zekColour1 = vec4(0.0);
#ifdef PROJECT
  // Projective texture coordinates: the point seen from the projector.
  zekTex[0] = zekMul4(zekMul4(p, 20), 16);
  zekTex[1] = vec4(inTex0, 0.0, 1.0);
#else
  zekTex[0] = vec4(inTex0, 0.0, 1.0);
  zekTex[1] = vec4(0.0);
#endif
  for (int i = 2; i < 8; i++) zekTex[i] = vec4(0.0);
  zekFog = 1.0;
}
