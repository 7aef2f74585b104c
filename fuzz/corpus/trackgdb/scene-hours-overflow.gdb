GPNuerburgring
{
  TimeOfDayScene
  {
    Early = 06:00
    Never = 619650158:00
    Back = -619650158:-999999999
  }
}
